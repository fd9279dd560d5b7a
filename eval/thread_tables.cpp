/*
 * Owns the pawn and material tables in two arrays indexed by thread number. ensure_thread_tables
 * must have filled a slot before its accessor is used, and references handed out die when that
 * slot is released.
 */
#include "eval/thread_tables.h"

#include <cassert>

#include "board/prefetch.h"
#include "eval/material.h"
#include "eval/pawns.h"

namespace zelvatra {

namespace {

PawnTable* PawnTables[MaxThreadTables];
MaterialTable* MaterialTables[MaxThreadTables];

void release_slot(int slot) {
    delete PawnTables[slot];
    // Clearing the pointer lets ensure_thread_tables fill the slot again and makes a second
    // release harmless.
    PawnTables[slot] = nullptr;
    delete MaterialTables[slot];
    MaterialTables[slot] = nullptr;
}

}  // namespace

void ensure_thread_tables(int count) {
    for (int slot = 0; slot < MaxThreadTables; ++slot) {
        if (slot < count) {
            if (!PawnTables[slot])
                PawnTables[slot] = new PawnTable();
            if (!MaterialTables[slot])
                MaterialTables[slot] = new MaterialTable();
        } else {
            // Shrinking to a count of 2 empties slots 2 to 15.
            release_slot(slot);
        }
    }
}

void release_thread_tables() {
    for (int slot = 0; slot < MaxThreadTables; ++slot)
        release_slot(slot);
}

PawnTable& pawn_table(int thread) {
    assert(thread >= 0 && thread < MaxThreadTables && PawnTables[thread]);
    return *PawnTables[thread];
}

void prefetch_pawn_entry(int thread_id, HashKey pawn_key) {
    // Unlike the accessors, this tolerates a missing table, since a skipped hint changes no
    // result.
    if (thread_id >= 0 && thread_id < MaxThreadTables && PawnTables[thread_id])
        PawnTables[thread_id]->prefetch(pawn_key);
}

MaterialTable& material_table(int thread) {
    assert(thread >= 0 && thread < MaxThreadTables && MaterialTables[thread]);
    return *MaterialTables[thread];
}

}  // namespace zelvatra
