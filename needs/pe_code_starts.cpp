#include "pe_code_starts.h"

#include "pe_reader.h"

namespace tarvix::needs {

namespace {

constexpr size_t runtimeFunctionSize = 12;  // BeginAddress, EndAddress, UnwindData
// A TLS directory's AddressOfCallBacks field, in PE32+ and PE32.
constexpr size_t callbacksField64 = 24, callbacksField32 = 12;
// The callback list ends with a null; past this many it is taken as damaged.
constexpr uint64_t mostTlsCallbacks = 1024;

// The entries of a table at an RVA, as far as the section that holds it
// has them.
template <typename Visit>
void forEachAt(const Bytes& bytes, const PeImage& image, uint32_t rva, uint64_t count, size_t entrySize,
               Visit visit) {
    uint64_t offset = 0, end = 0;
    if (peOffsetOf(image, rva, offset, end)) {
        const uint64_t room = (end - offset) / entrySize;
        forEachEntry(bytes, offset, count < room ? count : room, entrySize, entrySize, visit);
    }
}

}  // namespace

PeCodeStarts readPeCodeStarts(const Bytes& bytes, const PeImage& image, Machine machine) {
    PeCodeStarts starts;
    const bool wide = machine == Machine::x86_64;
    if (wide) {
        forEachAt(bytes, image, image.exceptions.rva, image.exceptions.size / runtimeFunctionSize,
                  runtimeFunctionSize, [&](const uint8_t* entry) {
                      const uint32_t begin = le32(entry), end = le32(entry + 4);
                      if (begin != 0 && end > begin) {
                          starts.functions.push_back({image.imageBase + begin, end - begin});
                      }
                      return true;
                  });
    }
    uint64_t directory = 0, directoryEnd = 0;
    uint8_t raw[peExportDirectorySize];
    if (image.exports.size >= sizeof raw && peOffsetOf(image, image.exports.rva, directory, directoryEnd) &&
        bytes.read(directory, raw, sizeof raw)) {
        forEachAt(bytes, image, le32(raw + 28), le32(raw + 20), 4, [&](const uint8_t* entry) {
            const uint32_t rva = le32(entry);
            if (rva != 0 && !peForwarder(image, rva)) {
                starts.exports.push_back(image.imageBase + rva);
            }
            return true;
        });
    }
    // The TLS directory holds addresses, not RVAs: the callback list's, and
    // in it each callback's.
    const size_t field = wide ? callbacksField64 : callbacksField32, word = wide ? 8 : 4;
    uint64_t tls = 0, tlsEnd = 0;
    uint8_t pointer[8] = {};
    if (image.tls.size >= field + word && peOffsetOf(image, image.tls.rva, tls, tlsEnd) &&
        bytes.read(tls + field, pointer, word)) {
        const uint64_t list = wide ? le64(pointer) : le32(pointer);
        if (list > image.imageBase && list - image.imageBase <= UINT32_MAX) {
            forEachAt(bytes, image, static_cast<uint32_t>(list - image.imageBase), mostTlsCallbacks, word,
                      [&](const uint8_t* entry) {
                          const uint64_t callback = wide ? le64(entry) : le32(entry);
                          if (callback == 0) {
                              return false;
                          }
                          starts.tlsCallbacks.push_back(callback);
                          return true;
                      });
        }
    }
    return starts;
}

}  // namespace tarvix::needs
