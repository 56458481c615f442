/*
 * Turns standard input into one signal per non-empty line. Each notification does a single read,
 * and an incomplete line waits in the buffer for the next.
 */
#include "simulator/ControlChannel.h"

#include <QSocketNotifier>

#include <sys/stat.h>
#include <unistd.h>

ControlChannel::ControlChannel(QObject *parent)
    : QObject(parent), m_notifier(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, &ControlChannel::readInput);
}

bool ControlChannel::inputIsPipe()
{
    struct stat st;
    if (fstat(STDIN_FILENO, &st) != 0)
        return false;
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

void ControlChannel::readInput()
{
    char chunk[4096];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
        // End of input and a read error both land here. A closed pipe stays readable, so an
        // enabled notifier would fire again and again.
        m_notifier->setEnabled(false);
        emit endOfInput();
        return;
    }
    m_buffer.append(chunk, qsizetype(n));
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n');
        if (end < 0)
            break;
        const QString line = QString::fromUtf8(m_buffer.left(end)).trimmed();
        m_buffer.remove(0, end + 1);
        if (!line.isEmpty())
            emit lineReceived(line);
    }
}
