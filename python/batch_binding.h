// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The batch tool's functions in the Python module, for velmora.batch.
#pragma once

#include <pybind11/pybind11.h>

namespace velmora::python {

// Adds the batch functions to the module m.
void bindBatch(pybind11::module_ &m);

} // namespace velmora::python
