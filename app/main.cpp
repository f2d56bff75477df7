// Velmora: recolours BMP pictures. Takes no arguments.
#include "window/application.h"

int main(int argc, char **argv)
{
    return velmora::runVelmora(argc, argv);
}
