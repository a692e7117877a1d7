// kio_preview FILE OUT.png SIZE: a thumbnail of FILE as Dolphin gets one, through a KIO preview
// job (kio-extras' thumbnail worker and its image thumbnailer, which reads through
// QImageReader), saved as OUT.png. Exit 0 with a thumbnail, 1 when the job gives none.
#include <KFileItem>
#include <KIO/PreviewJob>

#include <QGuiApplication>
#include <QPixmap>
#include <QTimer>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: kio_preview FILE OUT.png SIZE\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[2]);
    const int size = QString::fromLatin1(argv[3]).toInt();
    KFileItem item(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    item.determineMimeType();
    std::fprintf(stderr, "MIME type: %s\n", qPrintable(item.mimetype()));

    const QStringList plugins = KIO::PreviewJob::availablePlugins();
    KIO::PreviewJob* job = KIO::filePreview(KFileItemList{item}, QSize(size, size), &plugins);
    job->setScaleType(KIO::PreviewJob::Scaled);
    job->setIgnoreMaximumSize(true);
    int status = 1;
    QObject::connect(job, &KIO::PreviewJob::gotPreview,
                     [&](const KFileItem&, const QPixmap& preview) {
                         status = preview.save(out, "PNG") ? 0 : 1;
                     });
    QObject::connect(job, &KIO::PreviewJob::failed,
                     [](const KFileItem&) { std::fprintf(stderr, "the preview job failed\n"); });
    QObject::connect(job, &KJob::result, &app, [&](KJob* done) {
        if (done->error() != 0) {
            std::fprintf(stderr, "%s\n", qPrintable(done->errorString()));
        }
        app.exit(status);
    });
    QTimer::singleShot(60000, &app, [&] {
        std::fprintf(stderr, "no answer from the preview job within 60 s\n");
        app.exit(1);
    });
    return app.exec();
}
