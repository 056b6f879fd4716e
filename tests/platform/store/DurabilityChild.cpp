// Run by the durability test over the small model: forks a worker per kill
// (see DurabilityWorker.cpp).
#include "DurabilityFixtureSchema.h"

int main(int argc, char **argv)
{
    return durability::childMain(storetest::durabilitySchema(), argc, argv);
}
