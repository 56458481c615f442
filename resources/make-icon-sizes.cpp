// Writes the application icon in the hicolor sizes, scaled by Qt from the window icon, so
// that the installed icons and the one in the window come from one picture.
//   make-icon-sizes SOURCE.png OUTPUT_DIR NAME SIZE...
// writes OUTPUT_DIR/SIZExSIZE/apps/NAME.png for each size.

#include <QDir>
#include <QImage>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QTextStream err(stderr);
    if (argc < 5) {
        err << "usage: make-icon-sizes SOURCE.png OUTPUT_DIR NAME SIZE...\n";
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    if (source.isNull()) {
        err << "make-icon-sizes: cannot read " << argv[1] << "\n";
        return 1;
    }
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLatin1(argv[i]).toInt(&ok);
        if (!ok || size <= 0 || size > source.width()) {
            err << "make-icon-sizes: bad size " << argv[i] << "\n";
            return 2;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(size);
        QImage scaled = size == source.width() ? source
                                               : source.scaled(size, size, Qt::KeepAspectRatio,
                                                               Qt::SmoothTransformation);
        scaled = scaled.convertToFormat(QImage::Format_ARGB32);
        if (!QDir().mkpath(dir) ||
            !scaled.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG")) {
            err << "make-icon-sizes: cannot write the " << size << " pixel icon to " << dir << "\n";
            return 1;
        }
    }
    return 0;
}
