/*
 * Turns a VaultManifest into the text of vault.json and back, and measures the key derivation
 * costs it asks for against fixed limits. Reading parses the whole text first, then takes it
 * member by member through small typed lookups; the first missing or mistyped one ends it with a
 * Json error. Parsing does not judge the costs, so kdf_cost_problem has to be run on the result
 * separately. The wrapped keys belong to format 2 alone, in writing as in reading.
 */
#include "vault/manifest.hpp"

#include <cstdint>
#include <ctime>

#include "lib/json.hpp"

namespace veyra {

namespace {

// The pointer answered points into `obj`, so it holds only while that document lives unchanged. A
// member that is present but null counts as found here; the callers' type checks refuse it.
Result<const Json*> field(const Json& obj, const char* where, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end())
    return fail(AppError::json(std::string("missing field `") + key + "` in " + where));
  return &*it;
}

Result<std::uint32_t> u32_field(const Json& obj, const char* where, const char* key) {
  auto v = field(obj, where, key);
  if (!v) return fail(std::move(v).error());
  const Json& j = **v;
  // Whole numbers only: 4294967295 passes, while 4294967296, -1 and 3.0 are refused. The range is
  // tested on 64 bits, because narrowing first would turn 4294967296 into 0.
  if ((j.is_number_unsigned() || (j.is_number_integer() && j.get<std::int64_t>() >= 0)) &&
      j.get<std::uint64_t>() <= UINT32_MAX)
    return static_cast<std::uint32_t>(j.get<std::uint64_t>());
  return fail(AppError::json(std::string("field `") + key + "` in " + where +
                             " must be an unsigned 32-bit integer"));
}

Result<std::string> text_field(const Json& obj, const char* where, const char* key) {
  auto v = field(obj, where, key);
  if (!v) return fail(std::move(v).error());
  if (!(*v)->is_string())
    return fail(
        AppError::json(std::string("field `") + key + "` in " + where + " must be a string"));
  return (*v)->get<std::string>();
}

}  // namespace

std::string format_rfc3339_utc(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Floor goes to the earlier second, so the remainder is never negative, even before 1970: a
  // quarter second before the epoch becomes second -1 plus 750000000 ns.
  auto secs = floor<seconds>(t);
  auto nanos = duration_cast<nanoseconds>(t - secs).count();
  std::time_t tt = system_clock::to_time_t(secs);
  std::tm tm{};
  // The result goes into our own struct; plain gmtime would share one static buffer between
  // threads.
  gmtime_r(&tt, &tm);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out(buf, n);
  if (nanos != 0) {
    char frac[32];
    // Takes the shortest width that loses nothing: 120000000 ns gives ".120", 1500000 ns gives
    // ".001500" and 1 ns gives ".000000001". The zero padding keeps each digit in its place.
    if (nanos % 1000000 == 0)
      std::snprintf(frac, sizeof frac, ".%03lld", static_cast<long long>(nanos / 1000000));
    else if (nanos % 1000 == 0)
      std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(nanos / 1000));
    else
      std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(nanos));
    out += frac;
  }
  out += "+00:00";
  return out;
}

std::string manifest_to_text(const VaultManifest& m) {
  Json kdf = Json::object();
  kdf["algo"] = m.kdf.algo;
  kdf["version"] = m.kdf.version;
  kdf["m_cost"] = m.kdf.m_cost;
  kdf["t_cost"] = m.kdf.t_cost;
  kdf["p_cost"] = m.kdf.p_cost;
  kdf["salt_b64"] = m.kdf.salt_b64;
  Json doc = Json::object();
  doc["format_version"] = m.format_version;
  doc["created_at"] = m.created_at;
  doc["kdf"] = std::move(kdf);
  // The parser demands wrapped_key_b64 in format 2, so it is written even when empty. The other
  // two are left out when empty, and the parser leaves an absent one empty, so a round trip keeps
  // both states.
  if (m.format_version == 2) {
    doc["wrapped_key_b64"] = m.wrapped_key_b64;
    if (!m.next_wrapped_key_b64.empty()) doc["next_wrapped_key_b64"] = m.next_wrapped_key_b64;
    if (!m.previous_wrapped_key_b64.empty())
      doc["previous_wrapped_key_b64"] = m.previous_wrapped_key_b64;
  }
  return doc.dump(2);
}

std::optional<std::string> kdf_cost_problem(const KdfParams& kdf) {
  auto above = [](const char* what, std::uint64_t v, std::uint64_t most, const char* unit) {
    return std::string(what) + " " + std::to_string(v) + unit +
           " is above the most this vault accepts (" + std::to_string(most) + unit + ")";
  };
  if (kdf.m_cost > kMaxKdfMemoryKib) return above("m_cost", kdf.m_cost, kMaxKdfMemoryKib, " KiB");
  if (kdf.t_cost > kMaxKdfPasses) return above("t_cost", kdf.t_cost, kMaxKdfPasses, "");
  if (kdf.p_cost > kMaxKdfLanes) return above("p_cost", kdf.p_cost, kMaxKdfLanes, "");
  // Each cost can be within its own limit while the product is not: 1048576 KiB with 4 passes
  // makes 4194304, exactly the most allowed, but with 5 passes it makes 5242880 and is refused.
  const std::uint64_t work = std::uint64_t{kdf.m_cost} * kdf.t_cost;
  if (work > kMaxKdfWorkKib) return above("m_cost * t_cost", work, kMaxKdfWorkKib, " KiB");
  return std::nullopt;
}

// Any 32-bit format_version is accepted and handed on, so whether that format is supported is for
// the caller to decide.
Result<VaultManifest> parse_manifest(std::string_view text) {
  Json doc;
  try {
    doc = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return fail(AppError::json(e.what()));  // vault.json holds no secret
  }
  if (!doc.is_object()) return fail(AppError::json("vault.json must hold a JSON object"));
  VaultManifest m;
  auto fv = u32_field(doc, "vault.json", "format_version");
  if (!fv) return fail(std::move(fv).error());
  m.format_version = *fv;
  auto created = text_field(doc, "vault.json", "created_at");
  if (!created) return fail(std::move(created).error());
  m.created_at = std::move(*created);
  auto kdf = field(doc, "vault.json", "kdf");
  if (!kdf) return fail(std::move(kdf).error());
  const Json& k = **kdf;
  if (!k.is_object()) return fail(AppError::json("field `kdf` in vault.json must be an object"));
  auto algo = text_field(k, "kdf", "algo");
  if (!algo) return fail(std::move(algo).error());
  m.kdf.algo = std::move(*algo);
  // Pairs each key with the field it fills, so the four costs share one check and one error path.
  struct {
    const char* key;
    std::uint32_t* out;
  } nums[] = {{"version", &m.kdf.version},
              {"m_cost", &m.kdf.m_cost},
              {"t_cost", &m.kdf.t_cost},
              {"p_cost", &m.kdf.p_cost}};
  for (auto& n : nums) {
    auto v = u32_field(k, "kdf", n.key);
    if (!v) return fail(std::move(v).error());
    *n.out = *v;
  }
  auto salt = text_field(k, "kdf", "salt_b64");
  if (!salt) return fail(std::move(salt).error());
  m.kdf.salt_b64 = std::move(*salt);
  // Format 1 never carries a wrapped key: whatever such a file holds beside its keys is ignored.
  if (m.format_version == 2) {
    auto wrapped = text_field(doc, "vault.json", "wrapped_key_b64");
    if (!wrapped) return fail(std::move(wrapped).error());
    m.wrapped_key_b64 = std::move(*wrapped);
    // Absent is fine, but a present member that is not a string fails the whole manifest instead
    // of being passed over.
    if (doc.contains("next_wrapped_key_b64")) {
      auto next = text_field(doc, "vault.json", "next_wrapped_key_b64");
      if (!next) return fail(std::move(next).error());
      m.next_wrapped_key_b64 = std::move(*next);
    }
    if (doc.contains("previous_wrapped_key_b64")) {
      auto prev = text_field(doc, "vault.json", "previous_wrapped_key_b64");
      if (!prev) return fail(std::move(prev).error());
      m.previous_wrapped_key_b64 = std::move(*prev);
    }
  }
  return m;
}

}  // namespace veyra
