// Prints the web host's key map as an Emscripten JS library: KeyboardEvent.code to
// the PC keyboard's scan code, plus 0x100 for the keys that send an extended
// prefix, for every key of the table of the PC keys that the browser names. The
// web build links its output beside web_host.js.
#include <cstdio>

#include "platform/base/pc_keys.h"
#include "tools/command_line.h"

namespace {

constexpr char kUsage[] =
    "usage: print-web-scan-codes\n"
    "Prints the web host's key map, as an Emscripten JS library, on standard output.\n";

}  // namespace

int main(int argc, char** argv) {
  tools::CommandLine(argc, argv, "print-web-scan-codes", kUsage).ExpectOperands(0, 0);
  std::printf(
      "// The web host's key map: KeyboardEvent.code to the PC keyboard's scan code,\n"
      "// plus 0x100 for the keys that send an extended prefix. Modifiers, locks and the\n"
      "// keys the PC keyboard lacks are missing: they are not taken from the page.\n"
      "// Written by print-web-scan-codes from platform/base/pc_keys.h; not to be edited.\n"
      "mergeInto(LibraryManager.library, {\n"
      "  $WebHostScanCodes: {\n");
  for (const platform::PcKey& k : platform::kPcKeys) {
    if (k.dom.empty()) continue;
    std::printf("    '%.*s': 0x%03X,  // %.*s\n", static_cast<int>(k.dom.size()), k.dom.data(),
                k.key.scan | (k.key.extended ? 0x100 : 0), static_cast<int>(k.name.size()),
                k.name.data());
  }
  std::printf("  }\n});\n");
  return 0;
}
