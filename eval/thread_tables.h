// The per-thread pawn and material tables, one slot pair per possible search
// thread. Each thread evaluates with its own tables only, so no locking; the
// slots change only while no search runs.
#pragma once

namespace zelvatra {

class PawnTable;
class MaterialTable;

constexpr int MaxThreadTables = 16;

// Gives slots 0..count-1 their tables (existing ones keep their contents) and
// frees the tables of every higher slot.
void ensure_thread_tables(int count);
// Frees every slot's tables (at exit).
void release_thread_tables();

// The tables of thread t, which must exist.
PawnTable& pawn_table(int thread);
MaterialTable& material_table(int thread);

}  // namespace zelvatra
