// ostrivel5to6: the converter's window. Optional arguments fill the inputs before the window
// shows (the demo uses them): --data-folder DIR loads that folder's table list, --url and
// --user fill the server's URL and user name. The password is typed into the window only.
// --screenshot FILE saves the window as a PNG once it is shown and loaded, then quits.
#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>
#include <QTimer>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/window/U5to6.h"
#include "app/window/picture_list.h"

#include <memory>

namespace {

// SIGTERM and SIGINT (a session that ends, Ctrl-C in a terminal) close the window as its close
// button does: the handler only writes to a socket, which the event loop reads.
int gSignalSocket[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(gSignalSocket[0], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("ostrivel5to6");
  QApplication::setApplicationDisplayName(window::TForm1::kCaption);
  QApplication::setWindowIcon(QIcon(window::ProgramIcon(64)));
  QApplication::setDesktopFileName("ostrivel5to6");

  QCommandLineParser parser;
  parser.setApplicationDescription(window::TForm1::kCaption);
  parser.addHelpOption();
  const QCommandLineOption dataFolder("data-folder", "Load the table list of this data folder.", "DIR");
  const QCommandLineOption url("url", "The document server's base URL.", "URL");
  const QCommandLineOption user("user", "The document server's user name.", "NAME");
  const QCommandLineOption screenshot("screenshot", "Save the window as a PNG file and quit.", "FILE");
  parser.addOptions({dataFolder, url, user, screenshot});
  parser.process(application);

  window::TForm1 form;
  std::unique_ptr<QSocketNotifier> signalNotifier;
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalSocket) == 0) {
    signalNotifier = std::make_unique<QSocketNotifier>(gSignalSocket[1], QSocketNotifier::Read);
    QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &form, [&form] {
      char byte = 0;
      [[maybe_unused]] const ssize_t read = ::read(gSignalSocket[1], &byte, 1);
      form.close();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
  }
  form.show();
  if (parser.isSet(url)) form.lbUrl->setText(parser.value(url));
  if (parser.isSet(user)) form.lbUsername->setText(parser.value(user));
  if (parser.isSet(dataFolder)) form.LoadDataFolder(parser.value(dataFolder));
  if (parser.isSet(screenshot)) {
    QTimer::singleShot(300, &form, [&form, file = parser.value(screenshot)] {
      if (!form.grab().save(file, "PNG")) QApplication::exit(1);
      else form.close();
    });
  }
  return QApplication::exec();
}
