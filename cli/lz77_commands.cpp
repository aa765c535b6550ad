// tovrik-cli lz77 compress IN OUT | lz77 decompress IN OUT: the raw LZ77 payload (its 4-byte
// header included) of the cheat images' codec. OUT is replaced atomically and only when the
// whole input was good; on any failure it stays as it was.

#include <cstdint>
#include <string>
#include <vector>

#include "app/atomic_file.h"
#include "cheats/lz77_codec.h"
#include "cli/cli.h"
#include "cli/command_tree.h"
#include "cli/library_paths.h"

namespace tovrik::cli {
namespace {

using cheats::Lz77Codec;

// When readWholeFile gives no reason, the message ends after the file name without a colon.
bool readInput(Context& ctx, const std::string& file, std::vector<uint8_t>& bytes) {
  std::string error;
  if (app::readWholeFile(file, bytes, &error)) return true;
  ctx.fail("cannot read " + file + (error.empty() ? "" : ": " + error));
  return false;
}

// The write replaces OUT atomically, so a failure here leaves the old OUT in place.
int writeOutput(Context& ctx, const std::string& file, const std::vector<uint8_t>& bytes) {
  std::string error;
  if (!app::writeFileAtomically(file, bytes, &error)) {
    return ctx.fail("cannot write " + file + (error.empty() ? "" : ": " + error));
  }
  return kExitOk;
}

// OUT is checked before IN is read, so an unusable target fails before any reading or compressing.
int runCompress(Context& ctx, Arguments& args) {
  const std::string in = args.take("IN");
  const std::string out = args.take("OUT");
  args.expectEnd();
  if (!outFileUsable(ctx, out)) return kExitFailure;
  std::vector<uint8_t> input;
  if (!readInput(ctx, in, input)) return kExitFailure;
  // A payload announcing no bytes is not one the decoder accepts.
  if (input.empty()) return ctx.fail(in + " is empty: an LZ77 payload holds at least one byte");
  std::vector<uint8_t> payload;
  // A refusal by the codec is reported as input longer than kMaxInputBytes.
  if (!Lz77Codec::compress(input, payload)) {
    return ctx.fail(in + " is longer than an LZ77 payload can hold (" + std::to_string(Lz77Codec::kMaxInputBytes) +
                    " bytes)");
  }
  return writeOutput(ctx, out, payload);
}

int runDecompress(Context& ctx, Arguments& args) {
  const std::string in = args.take("IN");
  const std::string out = args.take("OUT");
  args.expectEnd();
  if (!outFileUsable(ctx, out)) return kExitFailure;
  std::vector<uint8_t> payload;
  if (!readInput(ctx, in, payload)) return kExitFailure;
  // The decoded length comes from the payload's header; none means the bytes are not a payload,
  // and `output` is sized to the length it announces.
  const auto length = Lz77Codec::decodedLength(payload);
  if (!length) return ctx.fail("not an LZ77 payload");
  std::vector<uint8_t> output(*length);
  // decompress returns how many bytes it produced; fewer than the header announced means the
  // payload is damaged, and OUT is not written.
  const size_t written = Lz77Codec::decompress(payload, output);
  if (written < output.size()) {
    return ctx.fail(in + " is damaged: its LZ77 payload ends after " + std::to_string(written) + " of " +
                    std::to_string(output.size()) + " bytes");
  }
  return writeOutput(ctx, out, output);
}

// Shared by the help pages of both subcommands, which append it to their own text.
constexpr const char* kLz77Exit =
    "Exit status: 0 written; 1 IN not read, not usable, or OUT not written; 2 usage error.";

// The group entry for `lz77`, with the usage and help for both subcommands.
const CommandRegistration kLz77(CommandSpec{
    {"lz77"},
    "compress|decompress IN OUT",
    "the LZ77 codec of cheat images and firmware streams",
    "The LZ77 payload of the cheat images' codec, its 4-byte header included (the firmware that\n"
    "online get-rom 2 downloads is such a stream). OUT is replaced atomically and only when the whole\n"
    "input was good; on any failure it stays as it was."});

const CommandRegistration kCompress(CommandSpec{
    {"lz77", "compress"},
    "IN OUT",
    "write the LZ77 payload (4-byte header included) of a file",
    "Writes the LZ77 payload of the bytes of IN (at least one) to OUT.\n" + std::string(kLz77Exit),
    {},
    false,
    runCompress});

const CommandRegistration kDecompress(CommandSpec{
    {"lz77", "decompress"},
    "IN OUT",
    "write the bytes an LZ77 payload holds",
    "Writes the bytes the LZ77 payload IN holds to OUT; a payload that ends early is refused.\n" +
        std::string(kLz77Exit),
    {},
    false,
    runDecompress});

}  // namespace
}  // namespace tovrik::cli
