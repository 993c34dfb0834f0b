/*
 * Builds ZIP archives, Word document XML and PDF files as byte strings in memory. make_zip runs
 * each Member through the compressor its method asks for, lays local header and data into one
 * string and collects the central directory in a second, which follows once every offset is known.
 * The put helpers append the integers those records need. document_xml gives the text of a Word
 * part, which still has to be wrapped in a Member to become a document. make_pdf stands apart: it
 * numbers its objects first, then records where each one lands for the cross-reference table.
 */
#pragma once
// Small file builders for the importer's tests, benchmarks and fuzz seeds: a hand-laid ZIP writer
// (so members can carry Zstandard data, ZIP64 records or sizes that lie) and a minimal PDF writer.
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace veyra::importer::fixtures {

// Low byte first whatever the host's byte order, as ZIP wants it: 0x031E becomes 1E 03. Bits above
// the sixteenth are dropped.
inline void put16(std::string& o, std::uint32_t v) {
  o.push_back(static_cast<char>(v & 0xFF));
  o.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& o, std::uint32_t v) {
  put16(o, v & 0xFFFF);
  put16(o, v >> 16);
}
inline void put64(std::string& o, std::uint64_t v) {
  put32(o, static_cast<std::uint32_t>(v));
  put32(o, static_cast<std::uint32_t>(v >> 32));
}

// The values go into the headers unchanged, so they must stay the ZIP format's own method codes.
enum class Method : std::uint16_t { Stored = 0, Deflate = 8, Zstd = 93 };

// Tests fill this by position as {name, content, method}, so the field order is part of its
// interface.
struct Member {
  std::string name;
  std::string content;  // uncompressed
  Method method = Method::Deflate;
  // Overrides the size recorded in the headers (to model an archive that lies).
  std::uint64_t declared_size = UINT64_MAX;
  // Zstandard only: record the content size in the frame header or not.
  bool zstd_frame_size = true;
};

// Negative window bits ask zlib for a bare deflate stream. A ZIP member has no room for the zlib
// header and checksum; make_zip stores its own CRC.
inline std::string raw_deflate(const std::string& in) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // Room for the worst case lets one Z_FINISH call complete; any result but Z_STREAM_END throws.
  std::string out(deflateBound(&z, in.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::string zstd_compress(const std::string& in, bool record_size) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  // At 0 the frame header omits the content size, so a reader has to find the length by decoding.
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, record_size ? 1 : 0);
  std::string out(ZSTD_compressBound(in.size()), '\0');
  // The streaming end call leaves the size out when it is not pledged.
  ZSTD_inBuffer ib{in.data(), in.size(), 0};
  ZSTD_outBuffer ob{out.data(), out.size(), 0};
  if (record_size) ZSTD_CCtx_setPledgedSrcSize(c, in.size());
  std::size_t r = ZSTD_compressStream2(c, &ob, &ib, ZSTD_e_end);
  ZSTD_freeCCtx(c);
  // Zero means the frame is complete and flushed; a positive result means output is still pending,
  // which counts as failure too.
  if (ZSTD_isError(r) || r != 0) throw std::runtime_error("zstd compress");
  out.resize(ob.pos);
  return out;
}

// A whole archive in memory. With zip64 every size and offset goes through ZIP64 records.
inline std::string make_zip(const std::vector<Member>& members, bool zip64 = false) {
  std::string out, central;
  for (const Member& m : members) {
    std::string data;
    switch (m.method) {
      case Method::Stored: data = m.content; break;
      case Method::Deflate: data = raw_deflate(m.content); break;
      case Method::Zstd: data = zstd_compress(m.content, m.zstd_frame_size); break;
    }
    // Taken over the real uncompressed content, so a lying declared_size leaves the CRC correct.
    std::uint32_t crc = static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(m.content.data()), m.content.size()));
    // UINT64_MAX means no override. With content "hello" and declared_size 3, both headers say 3
    // while all five bytes are still packed.
    std::uint64_t usize = m.declared_size == UINT64_MAX ? m.content.size() : m.declared_size;
    // Read before the signature is appended, so the central entry points at the first byte of the
    // local header.
    std::uint64_t offset = out.size();
    auto method = static_cast<std::uint16_t>(m.method);
    std::uint16_t need = zip64 ? 45 : (m.method == Method::Zstd ? 63 : 20);

    out += "PK\x03\x04";
    put16(out, need);
    put16(out, 0);
    put16(out, method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, crc);
    // All ones sends the reader to the ZIP64 extra field for the real value.
    put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(data.size()));
    put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(usize));
    put16(out, static_cast<std::uint16_t>(m.name.size()));
    // 20 is a 2-byte id, a 2-byte length and two 8-byte sizes.
    put16(out, zip64 ? 20 : 0);
    out += m.name;
    if (zip64) {
      put16(out, 1);
      put16(out, 16);
      // Uncompressed size comes first here, the reverse of the 32-bit fields above.
      put64(out, usize);
      put64(out, data.size());
    }
    out += data;

    central += "PK\x01\x02";
    put16(central, 0x031E);
    put16(central, need);
    put16(central, 0);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(data.size()));
    put32(central, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(usize));
    put16(central, static_cast<std::uint16_t>(m.name.size()));
    // 28 rather than 20, because the central record also carries the 8-byte offset.
    put16(central, zip64 ? 28 : 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset));
    central += m.name;
    if (zip64) {
      put16(central, 1);
      put16(central, 24);
      put64(central, usize);
      put64(central, data.size());
      put64(central, offset);
    }
  }
  std::uint64_t cd_offset = out.size();
  out += central;
  if (zip64) {
    std::uint64_t eocd64 = out.size();
    out += "PK\x06\x06";
    // Counts the bytes after this field: 2 + 2 + 4 + 4 + 4 × 8 = 44.
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, members.size());
    put64(out, members.size());
    put64(out, central.size());
    put64(out, cd_offset);
    out += "PK\x06\x07";
    put32(out, 0);
    put64(out, eocd64);
    put32(out, 1);
  }
  out += "PK\x05\x06";
  put16(out, 0);
  put16(out, 0);
  put16(out, zip64 ? 0xFFFF : static_cast<std::uint16_t>(members.size()));
  put16(out, zip64 ? 0xFFFF : static_cast<std::uint16_t>(members.size()));
  put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(central.size()));
  put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(cd_offset));
  put16(out, 0);
  return out;
}

// word/document.xml with one <w:p> per paragraph; the paragraphs are inserted as given, so they
// may carry entities or markup of their own.
inline std::string document_xml(const std::vector<std::string>& paragraphs) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:body>";
  for (const auto& p : paragraphs) x += "<w:p><w:r><w:t>" + p + "</w:t></w:r></w:p>";
  x += "</w:body></w:document>";
  return x;
}

// A PDF with one page per element and one text line per "\n"-separated line, in Helvetica.
// Offsets in the cross-reference table are exact, so readers need no repair.
inline std::string make_pdf(const std::vector<std::string>& pages) {
  std::vector<std::string> objects;  // object i+1
  const std::size_t n = pages.size();
  // 1: catalog, 2: pages, 3: font, then (page, contents) pairs.
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Page i is object 4 + 2i and its contents 5 + 2i, so two pages give "4 0 R 6 0 R ". The push
  // order below must match.
  for (std::size_t i = 0; i < n; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (std::size_t i = 0; i < n; ++i) {
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
        "<< /F1 3 0 R >> >> /Contents " +
        std::to_string(5 + 2 * i) + " 0 R >>");
    std::string stream = "BT /F1 11 Tf 14 TL 56 740 Td\n";
    std::string line;
    auto emit = [&] {
      std::string esc;
      for (char c : line) {
        // An unescaped parenthesis could end the PDF string early or leave it open.
        if (c == '(' || c == ')' || c == '\\') esc.push_back('\\');
        esc.push_back(c);
      }
      stream += "(" + esc + ") Tj T*\n";
      line.clear();
    };
    for (char c : pages[i]) {
      if (c == '\n')
        emit();
      else
        line.push_back(c);
    }
    // Flushes a last line that has no newline; a trailing newline adds no empty line.
    if (!line.empty()) emit();
    stream += "ET";
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream +
                      "\nendstream");
  }
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char buf[32];
    // Each entry must be exactly 20 bytes, space and newline included, because readers find entry
    // k by multiplication.
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", off);
    out += buf;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace veyra::importer::fixtures
