#include "host_search_path.h"

#include "elf_program.h"

namespace tarvix::replay {

bool searchesItsOwnPathFirst(const char* command) {
    const std::string program = programOf(command);
    ElfObject object;
    // A program of the other class cannot load this launcher's replay build
    // in any case.
    return !program.empty() && readElfObject(program, object) && object.ownClass &&
           object.hasRpath && !object.hasRunpath;
}

}  // namespace tarvix::replay
