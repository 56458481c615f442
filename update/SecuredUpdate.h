#pragma once

#include "update/UpdateKeys.h"

class QIODevice;

// Writes the wire form of the update file in source (open for reading, size() its length) to
// target. Throws std::runtime_error "Could not read update file" when a read fails; what was
// produced before may already have been written, nothing is written after. The target is
// neither flushed nor closed, and its write results are not examined.
void writeSecuredUpdate(const UpdateKeys &keys, QIODevice *source, QIODevice *target);
