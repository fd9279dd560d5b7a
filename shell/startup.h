// Process start-up and shutdown: builds every static table in the order the
// engine needs them (the option table before anything reads an option, the
// attack tables before any board exists).
#pragma once

namespace zelvatra {

void start_up();
void shut_down();

}  // namespace zelvatra
