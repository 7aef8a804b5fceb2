#include <QApplication>

#include "ui/form1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("tidex");
    QApplication::setDesktopFileName("tidex");
    Form1 window;
    window.show();
    return app.exec();
}
