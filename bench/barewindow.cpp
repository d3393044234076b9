// The bare Qt window the program's start-up is measured against: a QApplication and an empty main window,
// shown maximized as the program shows its own. Once the event loop has taken the show, it writes "shown"
// on its standard output and runs on until it is terminated.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.showMaximized();
    QTimer::singleShot(0, &window,
                       []
                       {
                           std::fputs("shown\n", stdout);
                           std::fflush(stdout);
                       });
    return QApplication::exec();
}
