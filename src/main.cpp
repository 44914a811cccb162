#include "qv_term_desktop/app/app.h"
#include "qv_term_desktop/runtime/process/heap_release.h"

int main(int argc, char** argv)
{
    qv::process::configure_heap();
    return qv::app::main(argc, argv);
}
