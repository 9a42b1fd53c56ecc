// The simulation window's commands around the two-domain and the
// multiple-data-set fits, without the window: "Fit Crawling Polydomaines", the
// two switches of the second layer table, "Get Data Set" (one data set of a
// multiple-data-set fit loaded into the lists), the data-set index that shows
// a set's model in the layer table, and LoadMultiFitParameters, which copies
// the free-parameter table into the data sets' models.
#pragma once

#include <string>
#include <vector>

#include "simulation/Analyses.h"
#include "simulation/FitCommands.h"

class CellTable;

namespace simcmd {

inline constexpr const char* kMultiFitNotInitialisedText =
    "You have not initialized the free parameters of your multi-fit";
// The first line of the data-set list before any set is loaded.
inline constexpr const char* kDataSetListFirstLine = "name of the data files that you want to use";
// The colour of the cells of local parameters (the class library's tooltip
// background, clInfoBk).
inline constexpr uint32_t kInfoBackgroundColour = 0xFFFFE1;

// Copies the per-data-set values of the free-parameter table (MDSParamsGrid)
// into the models. Returns -1 after the information box "You have not
// initialized the free parameters of your multi-fit" when cell (1, 1) reads 0
// or is empty. Otherwise, for data set i = 1 to N, column 0 of row i := i and
// every free parameter whose fit letter is 'L', layer by layer in the order
// thickness, density, b and bi ("neutrons") or f and fi (other particles), M
// ("neutrons" in "polarised" and the spin-flip modes), theta and phi
// ("neutrons" in the spin-flip modes), sigma, takes the next cell of row i
// from column 1, converted from table units (nm, 1e28 m-3, fm, Bohr magnetons
// per atom times the layer's density, degrees) into the model. Returns 0. A
// cell that cannot be read raises ECellConversion and leaves the models as
// they were. No potential is recomputed.
int LoadMultiFitParameters(CellTable& grid, std::vector<TMultiLayer>& models,
                           const TExperimentalParameters& p);

// Fit > "Fit Crawling Polydomaines": both domain models fitted together
// ("non polarised" and "with spin-flip"); then their curves weighted by the
// fractions and summed into CalculatedCurves ("non polarised" plots and
// stores "R" and "T"). The other modes run no fit and say so.
void FitCrawlingPolydomaines1Click(ISimulationWindow& w, TSimulationObjects& o,
                                   const TFitCommandControls& controls);

// The two switches of the second domain: the Calculation menu's check entry
// "Polydomains" and the check box "Enabled" of the tab "Fitting".
struct TPolydomainSwitches {
  bool PolydomainsMenu = false;     // the menu entry's tick
  bool EnabledCheckBox = false;     // PolyDomainsEnabledCheckBox
  bool EnabledCaptionRed = false;   // the box's caption red (else black)
  bool SecondTableShown = false;    // PageControl1 shows ML2 (else ML1)
  bool SecondTableVisible = false;  // the tab ML2 visible
};
// A click on the menu entry: its tick toggles, the box follows (running its
// own click when it changes), the second table is shown or hidden.
void PolydomainsMenuClick(TPolydomainSwitches& s);
// The box was clicked (or set from code): caption colour, the menu's tick
// and the second table follow the box.
void PolyDomainsEnabledCheckBoxClick(TPolydomainSwitches& s);

// The data-set controls of the tabs "MultiFits" and "Fitting".
struct TDataSetControls {
  std::vector<std::string> MDSListBox{kDataSetListFirstLine};  // line k - 1: set k
  std::string MDSpathBox;                                      // folder of the last file
  int MDSSetBox = 1;       // the set the next "Get Data Set" loads, 1 to 9
  int MDSIndexBoxMax = 1;  // the largest set MDSIndexBox can select
};

// "Get Data Set" once the data-file dialog gave `file` (a cancelled dialog
// does nothing). The set k = MDSSetBox is read with the window's settings: a
// name ending in '0' as a reflectometer ".00" file, in 't' (".txt", ".dat")
// as a reflectivity data file. On success line k - 1 of the list shows the
// file name (replaced or added; the set's curves keep it as their FileName),
// the path box its folder, the lists get one element per list line with new
// objects at k - 1 (the model a copy of the layer table's), the display plots
// the set and the window shows its
// settings (a ".00" file's with the abscissa unit nm-1, its abscissae's),
// MDSIndexBox may select up to k, MDSSetBox becomes k + 1 (at most 9) and the
// free-parameter table is refilled. Returns true.
//
// A name that selects no reader, or a file that cannot be read: an
// information box says why and nothing changes (lists, boxes, the data-set
// lists); returns false. A set number whose line lies beyond the list's next
// free line raises ERangeError ("List index out of bounds") before anything
// changes.
bool GetDataButtonClick(ISimulationWindow& w, TSimulationObjects& o, TMultiDataSetLists& l,
                        TDataSetControls& c, const std::string& file);
// True when "Get Data Set" reads `file` as a reflectometer ".00" file (its
// name ends in '0').
bool DataSetIsHalduFile(const std::string& file);

// MDSIndexBox changed to `index` (from 1): the free parameters of that data
// set's model are written into the layer table (rows marked "Y", table units,
// columns as the fit results use them) and the value cells of its local ('L')
// parameters coloured kInfoBackgroundColour (never uncoloured). An index
// without a model raises ERangeError and writes nothing.
void MDSIndexBoxChange(CellTable& layerTable, const std::vector<TMultiLayer>& models, int index,
                       const TExperimentalParameters& p);

// A click on the group box "Multi data sets": the free-parameter table is
// refilled from the models.
void GroupBox28Click(TFitHost& host, const std::vector<TMultiLayer>& models,
                     const TExperimentalParameters& p);

}  // namespace simcmd
