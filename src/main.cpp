#include "qv_term_desktop/app.h"

int main(int argc, char** argv)
{
    return qv::app::main(argc, argv);
}
