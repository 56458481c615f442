#pragma once

#include <QByteArray>
#include <QString>

class CameraItem;
class CertificatePins;
class QWidget;

// "Trust New Certificate" on a camera's row: shows the pinned key and the one the
// camera showed instead, and pins the new one only when the user agrees.
class TrustCertificateBox
{
public:
    // The question with both fingerprints; the answer when there is no changed key.
    static QString questionText(const CameraItem &cam, const QByteArray &pinned,
                                const QByteArray &offered);
    static QString nothingOfferedText(const CameraItem &cam);

    // Asks about cam's refused key; true when the user trusted it.
    static bool ask(QWidget *parent, const CameraItem &cam, CertificatePins *pins);
};
