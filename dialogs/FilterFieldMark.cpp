/*
 * Toggles a trailing warning action on a line edit: each text change reaches follow, which asks
 * CameraFilterProxy whether the pattern is matched as text and shows or hides the action.
 */
#include "dialogs/FilterFieldMark.h"

#include "model/CameraFilterProxy.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QStyle>

FilterFieldMark::FilterFieldMark(QLineEdit *filterField)
    : QObject(filterField), field(filterField), mark(new QAction(this))
{
    mark->setIcon(field->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, field));
    mark->setText(text());
    mark->setToolTip(text());
    mark->setVisible(false);
    field->addAction(mark, QLineEdit::TrailingPosition);
    connect(field, &QLineEdit::textChanged, this, &FilterFieldMark::follow);
    // textChanged reports later changes only, so text already in the field is judged here.
    follow(field->text());
}

QString FilterFieldMark::text()
{
    return tr("Not a valid regular expression: matched as plain text.");
}

bool FilterFieldMark::isShown() const
{
    return mark->isVisible();
}

void FilterFieldMark::follow(const QString &pattern)
{
    const bool asText = !pattern.isEmpty() && CameraFilterProxy::isTakenAsText(pattern);
    // Only a change of state touches the action and the description.
    if (asText == mark->isVisible())
        return;
    mark->setVisible(asText);
    field->setAccessibleDescription(asText ? text() : QString());
}
