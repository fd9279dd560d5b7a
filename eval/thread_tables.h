// The per-thread pawn and material tables, one pair per search thread in use.
// Each thread evaluates with its own tables only, so no locking; the set of
// tables changes only while no search runs.
#pragma once

#include <cstddef>

namespace zelvatra {

class PawnTable;
class MaterialTable;

// Gives threads 0..count-1 their tables (existing ones keep their contents)
// and frees the tables of every higher thread.
void ensure_thread_tables(int count);
// Frees every thread's tables (at exit).
void release_thread_tables();
// The memory one thread's tables take.
size_t thread_table_bytes();

// The tables of thread t, which must exist.
PawnTable& pawn_table(int thread);
MaterialTable& material_table(int thread);

}  // namespace zelvatra
