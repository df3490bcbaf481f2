#include "app/window/password_echo.h"

namespace window {

void EchoAsStars(QLineEdit& aEdit) {
  aEdit.setEchoMode(QLineEdit::Password);
  // The style's own character is a bullet on most platforms; 42 is "*".
  aEdit.setStyleSheet("QLineEdit { lineedit-password-character: 42; }");
}

}  // namespace window
