// Packages FILE with the key of the password "admin" into OUT and compares the time with the
// OpenSSL command-line chain doing the same work (encrypt, HMAC over the ciphertext, Base64url).

#include "update/SecuredUpdate.h"
#include "update/SecuredUpdateStream.h"
#include "update/UpdateKeyText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// VmHWM is the kernel's high-water mark of this process's resident memory. Cutting the 6
// characters of the label and simplifying the blanks leaves text such as "123456 kB".
QByteArray peakResident()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return "unknown";
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).simplified();
    return "unknown";
}

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
QString shellQuote(const QString &text)
{
    QString quoted = text;
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

// Decimal megabytes: 50,000,000 bytes in 500,000,000 ns give 50 / 0.5 = 100.0. A time of 0 gives 0
// instead of a division by zero.
double megabytesPerSecond(qint64 bytes, qint64 nanoseconds)
{
    return nanoseconds > 0 ? (bytes / 1e6) / (nanoseconds / 1e9) : 0.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: bench-packaging FILE OUT\n");
        return 2;
    }
    const QString inputPath = args.at(1);
    const QString outputPath = args.at(2);

    const UpdateKeys keys = decodeUpdateKey(deriveUpdateKey("admin"));
    QFile source(inputPath);
    QFile target(outputPath);
    // The input is opened first, so a missing FILE leaves an existing OUT as it was; opening OUT
    // truncates it.
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot open %s or %s\n", qPrintable(inputPath),
                     qPrintable(outputPath));
        return 1;
    }
    const qint64 size = source.size();

    QElapsedTimer timer;
    timer.start();
    try {
        writeSecuredUpdate(keys, &source, &target);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "packaging failed: %s\n", error.what());
        return 1;
    }
    // Closing writes out what QFile still buffers, so the time includes it and the size looked up
    // by path below is complete.
    target.close();
    const qint64 ours = timer.nsecsElapsed();
    const QByteArray peak = peakResident();
    // Derived from the input size alone and printed beside the real size for comparison; a
    // difference does not change the exit code.
    const qint64 expected = 8 + SecuredUpdateStream::textLength(size);
    std::printf("file:        %lld bytes\n", size);
    std::printf("packaging:   %.3f s, %.1f MB/s, wrote %lld bytes (expected %lld)\n", ours / 1e9,
                megabytesPerSecond(size, ours), QFile(outputPath).size(), expected);
    std::printf("peak RSS:    %s\n", peak.constData());

    // The reference chain goes through temporary files, one tool after the other.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    // Two 64-bit values make the 16 bytes of an AES block, which CBC needs as its IV.
    quint64 random[2];
    QRandomGenerator::system()->fillRange(random, 2);
    const QByteArray iv(reinterpret_cast<const char *>(random), 16);
    const QString cipherFile = shellQuote(dir.filePath("cipher"));
    // The && makes the first failing step decide the status. One arg call fills all places in a
    // single pass, so a "%1" inside a path is not replaced again.
    const QString script =
        QString("openssl enc -aes-128-cbc -K %1 -iv %2 -in %3 -out %4 && "
                "openssl dgst -sha256 -mac HMAC -macopt hexkey:%5 -binary -out %6 %4 && "
                "basenc --base64url -w0 %4 > %7")
            .arg(QString::fromLatin1(keys.cipherKey.toHex()), QString::fromLatin1(iv.toHex()),
                 shellQuote(inputPath), cipherFile, QString::fromLatin1(keys.macKey.toHex()),
                 shellQuote(dir.filePath("mac")), shellQuote(dir.filePath("text")));
    // The reference time includes starting the shell and its three programs.
    timer.restart();
    const int status = QProcess::execute("/bin/sh", {"-c", script});
    const qint64 reference = timer.nsecsElapsed();
    if (status != 0) {
        std::fprintf(stderr, "reference chain failed with status %d\n", status);
        return 1;
    }
    std::printf("reference:   %.3f s, %.1f MB/s (openssl enc, openssl dgst, basenc)\n",
                reference / 1e9, megabytesPerSecond(size, reference));
    // Below 1 means this packaging was faster: 0.5 s against 2.0 s prints 0.250.
    std::printf("ratio:       %.3f (ours / reference)\n", double(ours) / double(reference));
    return 0;
}
