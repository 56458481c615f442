#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Collects the success and error texts of the Web-API for the window's modal boxes,
// so that none is lost: texts that arrive while a box is open (its nested event loop
// delivers them) are shown in further boxes after it, successes before errors, until
// nothing is pending. Knows no widgets; the window supplies the function that shows
// one box and returns when it was closed.
class ResultMessages : public QObject
{
    Q_OBJECT

public:
    struct Box
    {
        bool error = false; // warning box; otherwise an information box
        QString title;      // "Success", "1 Error" or "%0 Errors"
        QString text;       // what the box shows, never more than maxLines lines of texts
        QString details;    // every text, for "Show Details"; empty when text shows them all
    };
    using ShowBox = std::function<void(const Box &)>;

    explicit ResultMessages(ShowBox showBox, int maxLines = 20, QObject *parent = nullptr);

    bool boxOpen() const { return open; }

    // The box for texts (exposed for tests). A summary box ends every text with a
    // line break; the first box of a round shows its one text as it came.
    static Box makeBox(bool error, const QStringList &texts, int maxLines, bool summary = true);

public slots:
    void onSuccess(QString msg);
    void onError(QString msg);

private:
    void showBoxes(bool error, const QString &first);

    ShowBox showBox;
    int maxLines;
    bool open = false;
    QStringList pendingSuccesses;
    QStringList pendingErrors;
};
