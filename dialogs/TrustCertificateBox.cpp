/*
 * Asks the user whether a camera's newly offered certificate key should replace the pinned one.
 * ask looks up the offered key by serial number, builds one of two texts and shows a modal box;
 * with nothing offered it only informs and returns false. The pins change solely through
 * trustOffered, after a click on the trust button.
 */
#include "dialogs/TrustCertificateBox.h"

#include "api/CertificatePins.h"
#include "model/CameraItem.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("CameraClient", text);
}
} // namespace

QString TrustCertificateBox::questionText(const CameraItem &cam, const QByteArray &pinned,
                                          const QByteArray &offered)
{
    // The multi-argument arg fills all places in one pass, so a serial that itself contains "%2"
    // is not taken for a place to fill.
    return tr("Camera %0 at %1 showed a certificate key other than the one trusted for it.\n\n"
              "Trusted key (SHA-256):\n%2\n\nNew key (SHA-256):\n%3\n\n"
              "Trust the new key only if the camera was given a new certificate; otherwise "
              "another device may be answering at its address.")
        .arg(cam.serial(), cam.addressText(), CertificatePins::fingerprintText(pinned),
             CertificatePins::fingerprintText(offered));
}

QString TrustCertificateBox::nothingOfferedText(const CameraItem &cam)
{
    return tr("Camera %0 at %1 has shown no changed certificate since the tool started.")
        .arg(cam.serial(), cam.addressText());
}

bool TrustCertificateBox::ask(QWidget *parent, const CameraItem &cam, CertificatePins *pins)
{
    const QByteArray offered = pins->offered(cam.serial());
    // Serials and addresses come from the camera: plain text only.
    if (offered.isEmpty()) {
        QMessageBox box(QMessageBox::Information, tr("Trust New Certificate"),
                        nothingOfferedText(cam), QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return false;
    }
    QMessageBox box(QMessageBox::Warning, tr("Trust New Certificate"),
                    questionText(cam, pins->pinned(cam.serial()), offered), QMessageBox::NoButton,
                    parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton *trust = box.addButton(tr("Trust New Certificate"), QMessageBox::AcceptRole);
    QPushButton *keep = box.addButton(tr("Keep Old Key"), QMessageBox::RejectRole);
    // A slip of the Enter key must not trust a key.
    box.setDefaultButton(keep);
    // Esc and closing the box count as keeping the old key.
    box.setEscapeButton(keep);
    box.exec();
    // Custom buttons give exec no standard result, so the clicked button itself is compared.
    if (box.clickedButton() != trust)
        return false;
    return pins->trustOffered(cam.serial());
}
