#include "dialogs/FormFit.h"

#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>

namespace FormFit {

void scrollPages(QTabWidget *tabs)
{
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget *page = tabs->widget(i);
        QLayout *content = page->layout();
        if (!content || page->findChild<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly))
            continue;
        // setLayout takes the layout from the page, and its widgets with it.
        auto *inner = new QWidget;
        inner->setObjectName(page->objectName() + QLatin1String("Contents"));
        inner->setLayout(content);
        auto *area = new QScrollArea(page);
        area->setObjectName(page->objectName() + QLatin1String("Scroll"));
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setWidget(inner);
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->addWidget(area);
    }
}

void keepLineEditsReadable(QWidget *root)
{
    for (QLineEdit *edit : root->findChildren<QLineEdit *>()) {
        // Line edits inside spin boxes and date edits are sized by their owners.
        if (!edit->parentWidget() || qobject_cast<QAbstractSpinBox *>(edit->parentWidget()))
            continue;
        QStyleOptionFrame option;
        option.initFrom(edit);
        const int text = edit->fontMetrics().horizontalAdvance(edit->text()) +
                         edit->textMargins().left() + edit->textMargins().right() + 8;
        const int forText =
            edit->style()
                ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(text, 0), edit)
                .width();
        const int hint = edit->sizeHint().width();
        // A long text (a list of probe addresses) scrolls in its field instead of
        // widening the whole panel.
        edit->setMinimumWidth(qBound(hint, forText, 2 * hint));
    }
}

void chainFocus(const QList<QWidget *> &order)
{
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

void fitIntoScreen(QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame is known only once the window is shown; a typical one is allowed for.
    const QSize frame =
        window->isVisible() ? window->frameGeometry().size() - window->size() : QSize(16, 40);
    const QSize room = available.size() - frame;
    const QSize wanted = window->size().boundedTo(room).expandedTo(window->minimumSizeHint());
    if (wanted != window->size())
        window->resize(wanted);
}

} // namespace FormFit
