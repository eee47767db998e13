// Set-ups of the city's train and railway. The train's sounds join with the scene's positional
// sounds; the railway waits for its effect ("Rails").
#include "scenery/Vellmoor.h"

void Vellmoor::InitTrain()
{
    m_pTrain = BuildSceneTrain(*m_pMainScene);
    if (m_pTrain)
        m_pTrain->Init(&m_TuningControl, "Vehicles.Train");
}

void Vellmoor::InitRailway() { LogNotBuilt("railway"); }
