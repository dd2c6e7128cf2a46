// Every error class of every layer is a kelvara::Error, so that one handler
// catches them all and each can keep the failure it answers as its cause.
#include "acquisition/drivers/base.h"
#include "acquisition/drivers/swd_probe.h"
#include "acquisition/probe/probe_backend.h"
#include "core/elf/elf_error.h"
#include "core/expr/errors.h"
#include "core/flash/flash_error.h"
#include "core/product/legal.h"
#include "core/storage/hdf5_util.h"
#include "core/variables/calc_graph.h"
#include "core/workspace/workspace.h"
#include "processing/analysis/context.h"
#include "processing/chunk_reader.h"
#include "services/probe_manager.h"
#include "shared/ipc/child_process.h"
#include "shared/ipc/ipc_codec.h"
#include "shared/ipc/ipc_queue.h"
#include "shared/ipc/ring_buffer.h"
#include "shared/ipc/shared_segment.h"
#include "shared/program/errors.h"
#include "ui/dashboard/dock_state_blob.h"

#include <type_traits>

namespace kelvara {
namespace {

// The fold joins one test per class with &&: for ValueError and LookupError it becomes
// is_base_of_v<Error, ValueError> && is_base_of_v<Error, LookupError>. It is evaluated while
// compiling, so a class that does not derive from Error stops the build and no test has to run.
// Each class must be complete here, which is why the headers defining them are included; a forward
// declaration is not enough. is_base_of_v also accepts a private or ambiguous base, which a
// handler for Error& would not match, so a new class should inherit publicly. Add it to the list
// of its layer.
template <typename... Errors>
constexpr bool all_derive_from_error = (std::is_base_of_v<Error, Errors> && ...);

// shared
static_assert(all_derive_from_error<ValueError, LookupError, StateError, ProcessError, ipc::IpcError, ipc::QueueError,
                                    ipc::SegmentError, ipc::CodecError, ipc::RingError, ipc::RingFullError>);
// core
static_assert(all_derive_from_error<pipeline::PipelineError, pipeline::ExpressionSyntaxError, pipeline::DefinitionError,
                                    pipeline::CalcCycleError, pipeline::EvaluationError, CalcDependencyError,
                                    WorkspaceError, storage::CaptureError, elf::ElfError, elf::DwarfTypeError,
                                    FlashError, PackError, legal::UnknownDocument>);
// processing
static_assert(all_derive_from_error<processing::ChunkFormatError, analysis::ListenerGone>);
// acquisition
static_assert(
    all_derive_from_error<acquisition::probe::ProbeError, acquisition::drivers::DriverError,
                          acquisition::drivers::ProbeDisconnectedError, acquisition::drivers::TargetResetError,
                          acquisition::drivers::TargetFlashError, acquisition::drivers::ProbeNotFoundError>);
// services and user interface
static_assert(all_derive_from_error<services::UnknownProbeError, ui::DockStateError>);

}  // namespace
}  // namespace kelvara
