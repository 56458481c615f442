#include "app/ResultMessages.h"

#include <utility>

ResultMessages::ResultMessages(ShowBox show, int lineLimit, QObject *parent)
    : QObject(parent), showBox(std::move(show)), maxLines(qMax(1, lineLimit))
{}

ResultMessages::Box ResultMessages::makeBox(bool error, const QStringList &texts, int lineLimit,
                                            bool summary)
{
    Box box;
    box.error = error;
    if (!error)
        box.title = QStringLiteral("Success");
    else if (texts.size() == 1)
        box.title = QStringLiteral("1 Error");
    else
        box.title = QStringLiteral("%0 Errors").arg(texts.size());

    // Every text followed by a line break, in arrival order.
    QString all;
    for (const QString &text : texts)
        all += text + QLatin1Char('\n');
    if (!summary && texts.size() == 1 && all.count(QLatin1Char('\n')) <= lineLimit) {
        box.text = texts.first();
        return box;
    }
    const QStringList lines = all.split(QLatin1Char('\n'));
    const int lineCount = int(lines.size()) - 1; // the last break ends the text
    if (lineCount <= lineLimit) {
        box.text = all;
        return box;
    }
    // A box never grows taller than the screen: the count and the first lines here,
    // all texts under "Show Details".
    box.text = texts.size() == 1
                   ? QStringLiteral("1 message; its first lines follow, all of it is under "
                                    "Show Details.\n\n")
                   : QStringLiteral("%0 messages; the first lines follow, all of them are under "
                                    "Show Details.\n\n")
                         .arg(texts.size());
    box.text += QStringList(lines.mid(0, lineLimit)).join(QLatin1Char('\n'));
    box.text += QStringLiteral("\n…");
    box.details = all;
    return box;
}

void ResultMessages::onSuccess(QString msg)
{
    if (open) {
        pendingSuccesses.append(msg);
        return;
    }
    showBoxes(false, msg);
}

void ResultMessages::onError(QString msg)
{
    if (open) {
        pendingErrors.append(msg);
        return;
    }
    showBoxes(true, msg);
}

void ResultMessages::showBoxes(bool error, const QString &first)
{
    open = true;
    showBox(makeBox(error, {first}, maxLines, false));
    // Texts that arrive while one of these boxes is open wait for the next round.
    while (!pendingSuccesses.isEmpty() || !pendingErrors.isEmpty()) {
        if (!pendingSuccesses.isEmpty()) {
            const QStringList texts = std::exchange(pendingSuccesses, {});
            showBox(makeBox(false, texts, maxLines));
        }
        if (!pendingErrors.isEmpty()) {
            const QStringList texts = std::exchange(pendingErrors, {});
            showBox(makeBox(true, texts, maxLines));
        }
    }
    open = false;
}
