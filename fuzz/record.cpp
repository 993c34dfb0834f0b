// The journal's record reader on arbitrary bytes: as the opened plaintext of an entry and of a
// reflection, read the way a listing reads them, and as a whole record file opened under a key.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/json.hpp"

#include "crypto/crypto.hpp"
#include "vault/journal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view plain(reinterpret_cast<const char*>(data), size);
  for (auto* read : {veyra::entry_from_plaintext, veyra::reflection_from_plaintext}) {
    auto record = read(plain);
    if (!record) continue;
    // What a listing answers is written out to the window and must read back the same.
    if (veyra::Json::parse(record->dump()) != *record) std::abort();
  }
  static const veyra::Key32 key;  // all zeros: any fixed key does
  veyra::Key32 sub = veyra::derive_subkey(key, "entries/v1");
  std::string out;
  (void)veyra::open_sealed_into(sub, data, size, "entries/v1|x", out);
  return 0;
}
