// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "python/batch_binding.h"

namespace velmora::python {

// The batch tool's functions are bound here.
void bindBatch(pybind11::module_ &) {}

} // namespace velmora::python
