// Password edits of the window and its dialogs show each typed character as "*", whatever the
// platform's style would draw.
#pragma once

#include <QLineEdit>

namespace window {

// Sets aEdit to password echo with "*" as the character shown.
void EchoAsStars(QLineEdit& aEdit);

}  // namespace window
