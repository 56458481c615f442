/*
 * Drives TrustCertificateBox::ask() through a real modal message box and checks both what the box
 * shows and what the pin store holds afterwards. Each data row primes a CertificatePins with one
 * recorded key and, in the refused rows, a second key that fails the check. Since ask() blocks
 * until the box closes, answerNextBox() has to be armed first; its timer fires inside the box's
 * own event loop, copies the contents into Seen and clicks.
 */
#include "api/CertificatePins.h"
#include "dialogs/TrustCertificateBox.h"
#include "model/CameraItem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <ctime>

namespace {

QByteArray key(const char *seed)
{
    return QCryptographicHash::hash(seed, QCryptographicHash::Sha256);
}

// What the box showed, and the answer given by the text of a button.
struct Seen
{
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QString defaultButton;
    QStringList buttons;
};

// Answers the next message box by clicking the button labelled answer.
void answerNextBox(Seen *seen, const QString &answer)
{
    // Has no parent, so it frees itself with deleteLater() once a box was answered.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, seen, answer] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Ticks that come before the box is up find no modal widget and leave the timer running
        // for the next try.
        if (!box)
            return;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->format = box->textFormat();
        seen->defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        QAbstractButton *chosen = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            seen->buttons << button->text();
            // Button texts may carry a mnemonic marker, so "&OK" has to match the answer "OK".
            if (QString(button->text()).remove('&') == answer)
                chosen = button;
        }
        // No such button: the box is closed unanswered and the test sees why.
        if (chosen)
            chosen->click();
        else
            box->reject();
        poll->deleteLater();
    });
    poll->start(5);
}

} // namespace

class TestTrustCertificateBox : public QObject
{
    Q_OBJECT

private slots:
    void asksWithBothKeys_data();
    void asksWithBothKeys();
};

void TestTrustCertificateBox::asksWithBothKeys_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("trusted");
    // With no refused key the box has only a notice to give, so OK must leave the pin alone and
    // return false.
    QTest::newRow("no refused key: says so") << false << "OK" << false;
    QTest::newRow("Keep Old Key") << true << "Keep Old Key" << false;
    QTest::newRow("Trust New Certificate") << true << "Trust New Certificate" << true;
}

void TestTrustCertificateBox::asksWithBothKeys()
{
    QFETCH(bool, refused);
    QFETCH(QString, answer);
    QFETCH(bool, trusted);

    QTemporaryDir dir;
    CertificatePins pins(dir.filePath("pins.ini"));
    QSignalSpy replaced(&pins, &CertificatePins::replaced);
    std::tm seenAt{};
    // A serial that looks like markup must show as it is.
    const CameraItem cam(1, "<b>N/A - gate</b>", QHostAddress("192.0.2.7"), seenAt, nullptr);
    const QByteArray first = key("first"), now = key("now");
    // The first check of a serial pins its key. A second check with another key reports Changed,
    // keeps the first pin and puts the new key on offer, which is the state ask() needs for its
    // question.
    QCOMPARE(pins.check(cam.serial(), first), CertificatePins::Verdict::Recorded);
    if (refused)
        QCOMPARE(pins.check(cam.serial(), now), CertificatePins::Verdict::Changed);

    Seen seen;
    answerNextBox(&seen, answer);
    QCOMPARE(TrustCertificateBox::ask(nullptr, cam, &pins), trusted);

    QCOMPARE(seen.title, QStringLiteral("Trust New Certificate"));
    QCOMPARE(seen.format, Qt::PlainText);
    if (!refused) {
        QCOMPARE(seen.text, TrustCertificateBox::nothingOfferedText(cam));
        QVERIFY(seen.text.startsWith("Camera <b>N/A - gate</b> at 192.0.2.7"));
    } else {
        QCOMPARE(seen.text, TrustCertificateBox::questionText(cam, first, now));
        QVERIFY(seen.text.contains(CertificatePins::fingerprintText(first)));
        QVERIFY(seen.text.contains(CertificatePins::fingerprintText(now)));
        // Enter keeps the old key.
        QCOMPARE(seen.defaultButton, QStringLiteral("Keep Old Key"));
        QCOMPARE(seen.buttons.size(), 2);
    }
    QCOMPARE(pins.pinned(cam.serial()), trusted ? now : first);
    // Only the trusted row may emit replaced, and just once; keeping the old key or closing the
    // notice has to stay silent.
    QCOMPARE(replaced.size(), trusted ? 1 : 0);
    // A key not trusted stays on offer for a later answer.
    QCOMPARE(pins.offered(cam.serial()), refused && !trusted ? now : QByteArray());
}

QTEST_MAIN(TestTrustCertificateBox)
#include "tst_trustcertificatebox.moc"
