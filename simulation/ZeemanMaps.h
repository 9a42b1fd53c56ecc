// Time-of-flight and Zeeman maps of the specular reflectivity: intensity over
// wavelength (or incidence angle) and exit angle, as a position-sensitive
// detector records it. "ToF" holds the reflected beam, the refracted beam and
// two reference lines; the Zeeman maps hold the four spin channels of a
// magnetic stack in an applied field, whose spin-flip beams leave at exit
// angles shifted by the Zeeman energy, and their sum.
#pragma once

class TMultiLayer;

// The boxes of the tab "Zeeman" (angles in degrees, wavelengths in Angstrom)
// with the applied field (mT) and the experiment's wavelength (nm).
struct TZeemanBoxes {
  double LminBox = 1.0, LstepBox = 0.1, LmaxBox = 25.0;      // wavelength, or incidence angle
  double TfMinBox = -2.0, TfStepBox = 0.04, TfMaxBox = 4.0;  // exit angle
  double TinBox = 1.0;            // incidence angle of the time-of-flight maps
  double AppliedFieldMag = 10.0;  // mT
  double LambdaBox = 0.43;        // nm, the wavelength of the Ti/Tf map
};

// The maps are made from the model's plain layer vectors (potentials as the
// table reading set them) and stored in Spectres2D only when complete,
// replacing spectra of the same names. A step of 0, a count below 1 or not
// finite, or a map of more than 4,000,000 points is refused with EModelError
// before anything is allocated.
void CalculateTOF2D(const TZeemanBoxes& b, const TMultiLayer& model);         // "ToF"
void CalculateTOF2DZeeman(const TZeemanBoxes& b, const TMultiLayer& model);   // "ToF_UU" ...
void CalculateTiTf2DZeeman(const TZeemanBoxes& b, const TMultiLayer& model);  // "TiTf_UU" ...

// Exit angle (degrees) in a medium of potential V (J) for the incidence angle
// theta (degrees) and the wavelength lambda (m); NaN where the beam does not
// leave.
double ZeemanExitAngle(double theta, double lambda, double V);
