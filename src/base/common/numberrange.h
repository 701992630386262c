#pragma once

#include <QtGlobal>

// Whole numbers from outside: a double that is no whole number within the range of the
// target type gives false and leaves `number` as it was.
bool wholeNumberOf(double value, qint64 &number);
bool wholeNumberOf(double value, int &number);
// The whole part of `value` when it lies within the range of qint64, else `fallback`
// (also for NaN).
qint64 truncatedOr(double value, qint64 fallback);
