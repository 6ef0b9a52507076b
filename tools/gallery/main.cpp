// tw_gallery [--screenshot FILE.png]: shows the gallery, or writes its picture.
#include <QApplication>
#include <QScrollArea>

#include "GalleryWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // indexOf gives -1 when the flag is absent, which selects the interactive window.
    const int shot = args.indexOf("--screenshot");

    auto* gallery = new GalleryWindow;
    if (shot >= 0) {
        // A flag with no file name after it exits with 2 before anything is shown.
        if (shot + 1 >= args.size()) return 2;
        gallery->show();
        gallery->ApplyStates();
        app.processEvents();
        // No event loop runs; the result is 0 only if the PNG was written.
        return gallery->grab().save(args[shot + 1], "PNG") ? 0 : 1;
    }
    QScrollArea area;
    area.setWidget(gallery);
    area.resize(1200, 900);
    area.setWindowTitle("Interface gallery");
    area.show();
    gallery->ApplyStates();
    return app.exec();
}
