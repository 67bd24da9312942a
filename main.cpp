/*
 * Starts the program through forms::Run with Form1 as its form and returns its result.
 */
#include "form1.h"
#include "program.h"

int main(int argc, char *argv[])
{
    return forms::Run<Form1>(argc, argv);
}
