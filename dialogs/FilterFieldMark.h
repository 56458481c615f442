#pragma once

#include <QObject>
#include <QString>

class QAction;
class QLineEdit;

// Shows on a filter field when its text is no valid regular expression and the
// filter matches it as plain text instead: a warning sign at the field's end, whose
// tooltip and the field's accessible description say so. Follows the field's text.
class FilterFieldMark : public QObject
{
    Q_OBJECT

public:
    explicit FilterFieldMark(QLineEdit *field);

    bool isShown() const;
    static QString text();

private:
    void follow(const QString &pattern);

    QLineEdit *field;
    QAction *mark;
};
