// Receives the addresses that the window hands to the desktop's browser (QDesktopServices),
// registered as the handler of http and https in place of the browser.
#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <QList>

namespace windowtest {

class UrlRecorder : public QObject {
  Q_OBJECT
public:
  UrlRecorder() {
    QDesktopServices::setUrlHandler("http", this, "Open");
    QDesktopServices::setUrlHandler("https", this, "Open");
  }
  ~UrlRecorder() override {
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
  }
  QList<QUrl> opened;

public slots:
  void Open(const QUrl& aUrl) { opened << aUrl; }
};

}  // namespace windowtest
