// TdataReflecForm: the owner of the four expression parsers of the repeated
// multilayer (thickness, roughness, magnetisation and phi as functions of the
// depth z in nm). The window that carries them is made at start-up; the layer
// model reaches the parsers through the global reference dataReflecForm.
#pragma once

#include "parser/Parser.h"

class TdataReflecForm {
 public:
  TParser ParserThickness;
  TParser ParserRoughness;
  TParser ParserMagnetization;
  TParser ParserPhi;
};

// The instance the layer model uses; points at a default instance until
// start-up sets it to the window's.
extern TdataReflecForm* dataReflecForm;
