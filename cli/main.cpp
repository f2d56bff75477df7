// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/cli.h"

#include "base/file.h"
#include "base/translation.h"
#ifdef VELMORA_CATALOGUES
#include "language/catalogues.h"
#endif

#include <array>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string_view>

namespace {

// An output stream's buffer over standard output or error, which keeps the
// system's reason when a write fails.
class StandardBuffer : public std::streambuf {
public:
    explicit StandardBuffer(velmora::file::StandardStream stream) : stream_(stream)
    {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    const std::string &failure() const { return failure_; }

protected:
    int_type overflow(int_type c) override
    {
        if (sync() != 0)
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            sputc(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    int sync() override
    {
        const auto size = static_cast<std::size_t>(pptr() - pbase());
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        if (size == 0 || !failure_.empty())
            return failure_.empty() ? 0 : -1;
        failure_ = velmora::file::writeStandard(stream_, buffer_.data(), size);
        return failure_.empty() ? 0 : -1;
    }

private:
    velmora::file::StandardStream stream_;
    // Not cleared: only what is written is read, and clearing both streams'
    // buffers would cost every start 128 KiB of writes to fresh pages.
    std::array<char, 1 << 16> buffer_;
    std::string failure_;
};

} // namespace

int main(int argc, char **argv)
{
    using velmora::file::StandardStream;
    StandardBuffer outBuffer(StandardStream::Output);
    StandardBuffer errBuffer(StandardStream::Error);
    std::ostream out(&outBuffer);
    std::ostream err(&errBuffer);
    err.setf(std::ios::unitbuf);

#ifdef VELMORA_CATALOGUES
    // Messages in the user's language, from the tables built in; built
    // without them, the tool speaks Japanese.
    velmora::useCatalogue(
        velmora::chooseCatalogue(velmora::userLanguages(), velmora::builtInCatalogueNames()));
#endif
    const std::vector<std::string> args = velmora::file::programArguments(argc, argv);
    velmora::cli::Terminals terminals;
    terminals.input = velmora::file::standardInputIsTerminal();
    terminals.output = velmora::file::standardOutputIsTerminal();
    terminals.error = velmora::file::standardErrorIsTerminal();
    // A terminal that says it is dumb takes no escape sequences.
    const char *term = std::getenv("TERM");
    terminals.errorTakesEscapes = terminals.error && !(term && std::string_view(term) == "dumb");
    int status = velmora::cli::run(args, out, err, terminals);
    out.flush();
    if (!outBuffer.failure().empty()) {
        err << "velmora-cli: "
            << velmora::fillIn(
                   velmora::translate("velmora::Cli", "標準出力に書き込めません: %1"), {outBuffer.failure()})
            << '\n';
        if (status == velmora::cli::kSuccess)
            status = velmora::cli::kFileFailed;
    }
    return status;
}
