// The program: the application object on a Qt application.
#include <QApplication>

#include "app/window/CTokenWardenApp.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TokenWarden"));
    CTokenWardenApp app;
    app.InitInstance();
    return 0;
}
