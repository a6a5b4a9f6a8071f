// The work of kivo-sync in the frame of every tool (cli/tool.h): --setup,
// one cycle, or a dry run, on the data folder whose lock the frame holds.
#pragma once

namespace kivo::cli {
class Call;
}

namespace kivo::sync {

int sync_tool(cli::Call& call);

}  // namespace kivo::sync
