// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/progress.h"

#include "base/errors.h"

namespace velmora {

namespace {

thread_local Progress *current = nullptr;

} // namespace

CurrentWork::CurrentWork(Progress *progress) : previous_(current)
{
    current = progress;
}

CurrentWork::~CurrentWork()
{
    current = previous_;
}

Progress *CurrentWork::get()
{
    return current;
}

void expectWork(long long units)
{
    if (current)
        current->expect(units);
}

void workDone(long long units)
{
    if (!current)
        return;
    if (current->cancelled())
        throw Cancelled();
    current->advance(units);
}

} // namespace velmora
