// A slideshow's stand-in for the desktop tests: a full-screen window of a
// process of its own, as a presentation program's would be. It writes
// "active <window id>" once it has the focus, then "key <name>" for each
// key and "click" for each click it receives, one line each, to standard
// output.
//
//   ui_show_window X Y WIDTH HEIGHT   (the area to fill)

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class ShowWindow final : public QWidget {
protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::WindowActivate && !announced_) {
            announced_ = true;
            say(QStringLiteral("active %1").arg(winId()));
        }
        return QWidget::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        say(QStringLiteral("key ") + QKeySequence(event->key()).toString());
    }
    void mousePressEvent(QMouseEvent*) override { say(QStringLiteral("click")); }

private:
    bool announced_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    if (argc != 5) {
        std::fputs("usage: ui_show_window X Y WIDTH HEIGHT\n", stderr);
        return 2;
    }
    ShowWindow show;
    show.setWindowTitle(QStringLiteral("Show"));
    QPalette palette = show.palette();
    palette.setColor(QPalette::Window, Qt::black);
    show.setPalette(palette);
    show.setAutoFillBackground(true);
    show.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]),
                     std::atoi(argv[4]));
    show.showFullScreen();
    show.activateWindow();
    return QApplication::exec();
}
