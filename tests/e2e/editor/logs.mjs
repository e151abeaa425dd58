// logs view steps (being written).
export default {
  name: "logs",
  async run() {},
};
