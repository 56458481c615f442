/*
 * Derives a key text only on a miss; a derivation that throws stores nothing.
 */
#include "update/UpdateKeyBook.h"

#include "update/UpdateKeyText.h"

QString UpdateKeyBook::keyFor(const QString &password)
{
    auto it = keys.find(password);
    if (it == keys.end())
        it = keys.insert(password, deriveUpdateKey(password));
    return *it;
}
