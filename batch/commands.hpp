// The batch commands' entries: `emap batch`, `emap merge` and `emap template`.
//
// batch_command: processes many recordings into pages and tables
// merge_command: joins the tables of a run's shards
// template_command: the template of a normal group, from its recordings
#pragma once

namespace emap::batch {

// Each takes the command's own arguments (argv[0] is the command word) and returns the exit
// status.
int batch_command(int argc, char** argv);
int merge_command(int argc, char** argv);
int template_command(int argc, char** argv);

}  // namespace emap::batch
