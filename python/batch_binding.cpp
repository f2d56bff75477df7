// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "python/batch_binding.h"

#include "actions/batch.h"
#include "base/file.h"
#include "base/memory.h"
#include "base/translation.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace py = pybind11;

namespace velmora::python {

namespace {

// The name every line of the batch on a cluster begins with.
const std::string kProgram = "velmora.batch";

// A batch's settings without its files: what each task takes to a worker,
// typed, so that nothing is parsed there again. It pickles as numbers.
struct BatchSettings {
    batch::ConvertOptions options;
};

using SettingsState = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t, long long, std::string, int,
    int, bool, std::optional<std::uint64_t>>;

SettingsState stateOf(const BatchSettings &settings)
{
    const batch::ConvertOptions &o = settings.options;
    return {o.choice.opposite.red, o.choice.opposite.green, o.choice.opposite.blue, o.choice.transparency, o.times,
        o.save.format, o.save.options.quality, static_cast<int>(o.save.options.strip), o.read.strict,
        o.read.ceiling};
}

BatchSettings settingsOf(const SettingsState &state)
{
    BatchSettings settings;
    batch::ConvertOptions &o = settings.options;
    std::tie(o.choice.opposite.red, o.choice.opposite.green, o.choice.opposite.blue, o.choice.transparency, o.times,
        o.save.format, o.save.options.quality, std::ignore, o.read.strict, o.read.ceiling)
        = state;
    const int strip = std::get<7>(state);
    if (strip < 0 || strip > static_cast<int>(StripMetadata::All))
        throw py::value_error("strip");
    o.save.options.strip = static_cast<StripMetadata>(strip);
    return settings;
}

// What the command line asked for: the settings, the inputs and where each
// goes.
struct BatchPlan {
    BatchSettings settings;
    std::vector<std::string> files;
    std::vector<std::string> targets;
};

// The texts the batch's Python side prints, here so that they are
// translated with every other.
std::string batchText(const std::string &name)
{
    if (name == "more")
        return translate("velmora::Batch", "詳しくは 'python3 -m velmora.batch --help' を実行してください。");
    if (name == "needs-folder")
        return translate("velmora::Batch", "-o DIR と入力ファイルを指定します");
    if (name == "scheduler-value")
        return translate("velmora::Batch", "--scheduler には値が必要です");
    if (name == "unreachable")
        return translate("velmora::Batch", "スケジューラ %1 に接続できません: %2");
    if (name == "help")
        return translate("velmora::Batch", R"(使い方:
  python3 -m velmora.batch [--scheduler ADDRESS] [オプション] -o DIR IN...

velmora-cli convert -o DIR IN... と同じ変換を Dask のクラスターで行います。
ファイル 1 つが 1 つのタスクで、どのマシンのワーカーも IN を読んで DIR に
書き込みます (すべてのマシンから同じパスで見える共有ストレージが必要です)。
それぞれのファイルは一時的な名前で書き込んでから置き換えるので、途中で
止まったワーカーは書きかけのファイルを残しません。そのタスクはほかの
ワーカーがやり直します。出力のファイル名、報告の行、最後の集計、終了
ステータスは velmora-cli convert -o と同じです。

オプション:
  --scheduler ADDRESS  動いている Dask スケジューラ (tcp://HOST:PORT) を使う。
                       指定がなければ、このマシンのプロセッサの数だけワーカーを
                       持つクラスターをこのマシンに作ります
  そのほか            velmora-cli convert のオプション (--opposite、
                       --transparency、--times、--format、--quality、--strip、
                       --max-memory、--strict)。詳しくは velmora-cli --help
)");
    throw py::key_error(name);
}

} // namespace

void bindBatch(py::module_ &m)
{
    static py::exception<batch::UsageError> usageError(m, "UsageError", PyExc_ValueError);

    py::class_<BatchSettings>(m, "BatchSettings")
        .def(py::pickle([](const BatchSettings &s) { return stateOf(s); },
            [](const SettingsState &state) { return settingsOf(state); }));

    py::class_<BatchPlan>(m, "BatchPlan")
        .def_readonly("settings", &BatchPlan::settings)
        .def_readonly("files", &BatchPlan::files)
        .def_readonly("targets", &BatchPlan::targets);

    // The options of velmora-cli convert -o DIR, parsed once, with the
    // ceiling VELMORA_MAX_MEMORY gives unless --max-memory overrides it.
    m.def("batch_plan", [](const std::vector<std::string> &args) {
        try {
            BatchPlan plan;
            const std::optional<std::uint64_t> ceiling = batch::ceilingFromEnvironment();
            // Without a folder the batch tool would take two files as IN and
            // OUT: say what this one needs instead.
            const auto end = std::find(args.begin(), args.end(), "--");
            if (std::none_of(args.begin(), end, [](const std::string &arg) {
                    return arg == "-o" || arg == "--output" || arg.starts_with("--output=");
                }))
                throw batch::UsageError{batchText("needs-folder")};
            std::vector<std::string> command{"convert"};
            command.insert(command.end(), args.begin(), args.end());
            plan.settings.options = batch::parseConvert(command);
            if (!plan.settings.options.read.ceiling)
                plan.settings.options.read.ceiling = ceiling;
            if (!plan.settings.options.outputFolder)
                throw batch::UsageError{batchText("needs-folder")};
            plan.targets = batch::folderTargets(plan.settings.options);
            plan.files = std::move(plan.settings.options.files);
            plan.settings.options.files.clear();
            plan.settings.options.outputFolder.reset();
            return plan;
        } catch (const batch::UsageError &e) {
            PyErr_SetString(usageError.ptr(), e.message.c_str());
            throw py::error_already_set();
        }
    });

    // One file of the batch, on whichever machine runs it: (failed,
    // failed under --strict, the lines that tell of it).
    m.def("batch_convert",
        [](const BatchSettings &settings, const std::string &in, const std::string &target) {
            if (settings.options.read.ceiling && memory::ceiling() != *settings.options.read.ceiling)
                memory::setCeiling(*settings.options.read.ceiling);
            batch::FileReport report;
            {
                py::gil_scoped_release unlocked;
                report = batch::convertIntoFolder(kProgram, settings.options, in, target);
            }
            return std::make_tuple(report.failed, report.strictlyFailed, report.lines);
        });

    m.def("batch_summary", &batch::summaryLine);
    m.def("batch_remove_leftovers", &file::removeLeftoverTemporaries);
    m.def("batch_quoted", &batch::quoted);
    m.def("batch_text", &batchText);
}

} // namespace velmora::python
