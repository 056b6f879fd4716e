// Run by the durability test over the program's model: forks a worker per
// kill (see tests/platform/store/DurabilityWorker.cpp).
#include "DurabilityModelSchema.h"

int main(int argc, char **argv)
{
    return durability::childMain(storestacktest::durabilityModelSchema(), argc, argv);
}
