// PE32 (i386) and PE32+ (x86-64) images, .exe and .dll, as Microsoft's PE
// format documentation lays them out.
#pragma once

#include "binary.h"

namespace tarvix::needs {

// The export directory's fixed part.
constexpr size_t peExportDirectorySize = 40;

bool isPe(const Bytes& bytes);
bool readPe(const Bytes& bytes, Binary& binary, std::string& problem);
// The file offset of an RVA that lies in a section's raw data, with where
// that data ends; false where none holds it.
bool peOffsetOf(const PeImage& image, uint32_t rva, uint64_t& offset, uint64_t& end);
// Whether an export's RVA is a forwarder: it lies inside the export
// directory and names another DLL's export, not code here.
inline bool peForwarder(const PeImage& image, uint32_t rva) {
    return rva - image.exports.rva < image.exports.size;
}
// The export named at or before each location (see symbolsAt).
std::vector<std::string> peExportsAt(const Bytes& bytes, const PeImage& image,
                                     const std::vector<Location>& locations);

}  // namespace tarvix::needs
